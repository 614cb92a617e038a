// measure's results with the atoms they measured: the results as a CSV table (the command
// line's --csv and the window's saved results), and the host's own look at the atoms of a
// torsion or angle shown as 0.0 because they lie on one line. Each result's text is read by
// read_measurement_text, as every shown result is.
#include <cmath>
#include <cstdio>

#include "host/run/job.h"

namespace host {

namespace {

constexpr double Q30_ONE = 1073741824.0;
// The limits measure works by: arms shorter than these have no direction, and unit arms whose
// cosine is within COS_LIMIT of 1 or -1 lie on one line.
constexpr double ANGLE_MIN_ARM = 0.001, TORSION_MIN_ARM = 0.01;
constexpr double COS_LIMIT = 0.9999;

struct Point {
    double x = 0, y = 0, z = 0;
};

Point minus(const Point& a, const Point& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(const Point& a, const Point& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length(const Point& a) { return std::sqrt(dot(a, a)); }

// The atom in the common frame, in Angstrom, as measure carries it there: its molecule's
// transform (Q30 rows, translation in 1/400 Angstrom).
Point common_frame(const Molecule& m, const Atom& a) {
    const double p[3] = {a.x, a.y, a.z};
    double q[3];
    for (int c = 0; c < 3; ++c) {
        double s = m.transform.translation[c] / 400.0;
        for (int r = 0; r < 3; ++r) s += p[r] * transform_element(m.transform, r, c) / Q30_ONE;
        q[c] = s;
    }
    return {q[0], q[1], q[2]};
}

// The kind of a result as the table names it.
const char* kind_name(ShownMeasurement::Kind kind) {
    switch (kind) {
    case ShownMeasurement::DISTANCE:
        return "distance";
    case ShownMeasurement::BOND_ANGLE:
        return "angle";
    case ShownMeasurement::TORSION_ANGLE:
        return "torsion";
    }
    return "";
}

// A field of the table, quoted where it holds what would end or split it.
std::string csv_field(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos && (s.empty() || (s.front() != ' ' && s.back() != ' ')))
        return s;
    std::string out = "\"";
    for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

}  // namespace

std::string result_line(const MeasureResult& r) {
    std::string line;
    for (size_t i = 0; i < r.picks.size(); ++i) line += (i == 0 ? "" : " - ") + r.picks[i];
    return (line.empty() ? "" : line + ": ") + r.text;
}

std::string results_csv(const std::vector<MeasureResult>& results) {
    std::string out = "atom1,atom2,atom3,atom4,kind,value,text\r\n";
    for (const MeasureResult& r : results) {
        ShownMeasurement m;
        const bool measured = read_measurement_text(r.text, m);
        for (size_t i = 0; i < 4; ++i) out += csv_field(i < r.picks.size() ? r.picks[i] : "") + ",";
        out += csv_field(measured ? kind_name(m.kind) : "") + "," + csv_field(measured ? m.number : "") + "," +
               csv_field(r.text) + "\r\n";
    }
    return out;
}

std::string collinear_note(const HostState& state, const std::vector<std::pair<size_t, size_t>>& atoms,
                           const std::string& text) {
    ShownMeasurement m;
    if (!read_measurement_text(text, m)) return "";
    const bool angle = m.kind == ShownMeasurement::BOND_ANGLE;
    if ((!angle || atoms.size() != 3) && (m.kind != ShownMeasurement::TORSION_ANGLE || atoms.size() != 4)) return "";
    if (m.value != 0) return "";
    std::vector<Point> p;
    for (const auto& [m, a] : atoms) {
        if (m >= state.molecules.size() || a >= state.molecules[m].atoms.size()) return "";
        p.push_back(common_frame(state.molecules[m], state.molecules[m].atoms[a]));
    }
    auto name = [&](size_t i) { return std::to_string(atoms[i].first + 1) + ":" + std::to_string(atoms[i].second + 1); };
    auto same_place = [&](size_t i, size_t j) {
        return "the atoms " + name(i) + " and " + name(j) + " are at one place, so the " +
               (angle ? std::string("angle") : std::string("torsion")) + " has no value; measure shows 0.0";
    };
    if (angle) {
        const Point a1 = minus(p[0], p[1]), a2 = minus(p[2], p[1]);
        if (length(a1) < ANGLE_MIN_ARM) return same_place(0, 1);
        if (length(a2) < ANGLE_MIN_ARM) return same_place(2, 1);
        if (dot(a1, a2) / (length(a1) * length(a2)) > COS_LIMIT)
            return "the atoms " + name(0) + ", " + name(1) + " and " + name(2) + " lie on one line, " + name(0) +
                   " and " + name(2) + " on the same side of " + name(1) + ", so the angle is 0";
        return "";
    }
    const Point u[3] = {minus(p[1], p[0]), minus(p[2], p[1]), minus(p[3], p[2])};
    for (size_t i = 0; i < 3; ++i)
        if (length(u[i]) <= TORSION_MIN_ARM) return same_place(i, i + 1);
    for (size_t i = 0; i < 2; ++i) {
        if (std::fabs(dot(u[i], u[i + 1]) / (length(u[i]) * length(u[i + 1]))) > COS_LIMIT)
            return "the atoms " + name(i) + ", " + name(i + 1) + " and " + name(i + 2) +
                   " lie on one line, so the torsion has no value; measure shows 0.0";
    }
    return "";
}

}  // namespace host
