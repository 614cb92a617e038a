// Results with their atoms: measure prints each result after the atoms it measured (--plain: the
// program's line alone, as ever), writes them as a CSV table (--csv), and says on stderr when a
// torsion or angle shows 0.0 because its atoms lie on one line. Molecules: the host fixture
// aspartame.pdb, and a small PDB file of chosen places written here.
#include <gtest/gtest.h>

#include "host/run/job.h"  // results_csv, result_line
#include "tests/host_files_fixture.h"

namespace {

// Most tests here run the built bin/molhost as a child process and compare its exit status,
// standard output and standard error with exact text; one calls the host's formatting functions
// directly. For aspartame the expected numbers come from a second run of the program with --plain
// or --transcript, so the tests hold the host's wrapping to the program's own lines, not to fixed
// values. PLACES has coordinates simple enough to work out by hand, so there the values are
// written out. Files named relatively, such as r.csv, land in a scratch directory that is passed
// as the child's working directory.
const std::string ASPARTAME = hostfiles::fixture("aspartame.pdb");

// A caller that names files relatively must pass the directory that holds them as cwd; the default
// is the directory the test itself runs in.
testkit::Outcome molhost(const std::vector<std::string>& args, const std::string& cwd = ".") {
    return testkit::run(testkit::binary_path("bin/molhost"), args, cwd);
}

// Splits at newlines and drops them. A final newline adds no empty element, so "a\n" and "a" both
// give one line, and empty text gives none. A carriage return would stay in its line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Atoms at chosen places: 2, 3 and 5 on the x axis (3 and 6 at one place), 1 above 2, 4 above
// 3 and out of the plane, 7 above 3 in the plane of 1, 2 and 3.
const char* const PLACES =
    "HETATM    1  C1  LIG A   1       0.000   1.000   0.000  1.00  0.00           C\n"
    "HETATM    2  C2  LIG A   1       0.000   0.000   0.000  1.00  0.00           C\n"
    "HETATM    3  C3  LIG A   1       1.500   0.000   0.000  1.00  0.00           C\n"
    "HETATM    4  C4  LIG A   1       1.500   1.000   1.000  1.00  0.00           C\n"
    "HETATM    5  C5  LIG A   1       3.000   0.000   0.000  1.00  0.00           C\n"
    "HETATM    6  C6  LIG A   1       1.500   0.000   0.000  1.00  0.00           C\n"
    "HETATM    7  C7  LIG A   1       1.500   1.000   0.000  1.00  0.00           C\n"
    "END\n";

TEST(HostResults, EachResultFollowsItsAtomsAndPlainGivesTheProgramsLines) {
    // 1:#1 is a second way to ask for the atom that the expected picks call 1:1, so the torsion
    // line also shows that the printed name does not depend on how the atom was asked for.
    const std::vector<std::string> asked = {"--distance", "1:1",   "1:2", "--angle", "1:1", "1:2", "1:3",
                                            "--torsion",  "1:#1",  "1:2", "1:3",     "1:4"};
    std::vector<std::string> args = {"measure", ASPARTAME};
    args.insert(args.end(), asked.begin(), asked.end());
    testkit::Outcome named = molhost(args);
    args.push_back("--plain");
    testkit::Outcome plain = molhost(args);
    // Replaces --plain, the last argument, so all three runs ask for the same measurements.
    args.back() = "--transcript";
    testkit::Outcome transcript = molhost(args);
    ASSERT_EQ(named.status, 0) << named.err;
    ASSERT_EQ(plain.status, 0) << plain.err;
    // The plain lines are the program's, as its message line 2 showed them.
    std::vector<std::string> shown;
    // rfind with position 0 matches only at the start of a line. The prefix "[5,16] " is 7
    // characters long, and substr(7) leaves the bare result text.
    for (const std::string& l : lines_of(transcript.out))
        if (l.rfind("[5,16] ", 0) == 0) shown.push_back(l.substr(7));
    EXPECT_EQ(lines_of(plain.out), shown);
    const std::vector<std::string> picks = {"1:1 C UNL1 serial 1 - 1:2 C UNL1 serial 2",
                                            "1:1 C UNL1 serial 1 - 1:2 C UNL1 serial 2 - 1:3 C UNL1 serial 3",
                                            "1:1 C UNL1 serial 1 - 1:2 C UNL1 serial 2 - 1:3 C UNL1 serial 3 - 1:4 N UNL1 serial 4"};
    // Must stop the test here if it fails: the loop below reads shown[0] to shown[2], pairing them
    // with the picks in the order they were asked.
    ASSERT_EQ(shown.size(), 3u);
    std::vector<std::string> want;
    for (size_t i = 0; i < 3; ++i) want.push_back(picks[i] + ": " + shown[i]);
    EXPECT_EQ(lines_of(named.out), want);
    EXPECT_EQ(named.err, "");
}

TEST(HostResults, ASessionsPicksAreTheAtomsTheProgramMarked) {
    const std::string dir = hostfiles::scratch_dir();
    // The two picks are made inside the session and no atom is named on the command line, so the
    // names in the output can only come from what the session picked.
    hostfiles::write_file(dir + "/m.txt", "choose 1\npick 1:3\npick 1:7\ncancel\nleave\n");
    testkit::Outcome r = molhost({"measure", ASPARTAME, "--session", "m.txt"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(lines_of(r.out).size(), 1u);
    // Compares only the start of the line, up to "DISTANCE = "; the value after it is left open.
    EXPECT_EQ(r.out.rfind("1:3 C UNL1 serial 3 - 1:7 N UNL1 serial 7: DISTANCE = ", 0), 0u) << r.out;
}

TEST(HostResults, TheTableHasARowOfPicksKindValueAndTextForEachResult) {
    const std::string dir = hostfiles::scratch_dir();
    const std::vector<std::string> asked = {"--distance", "1:1", "1:2", "--torsion", "1:1", "1:2", "1:3", "1:4"};
    std::vector<std::string> args = {"measure", ASPARTAME, "--plain"};
    args.insert(args.end(), asked.begin(), asked.end());
    testkit::Outcome plain = molhost(args);
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::vector<std::string> shown = lines_of(plain.out);
    ASSERT_EQ(shown.size(), 2u);
    // Cuts the value out from between " = " and the last space. In "DISTANCE = 1.500 ANGSTROMS"
    // these are at 8 and 16, so it takes 16 - 8 - 3 = 5 characters from position 11: "1.500".
    auto number = [](const std::string& line) { return line.substr(line.find(" = ") + 3, line.rfind(' ') - line.find(" = ") - 3); };
    // Each row has seven columns whatever the measurement: a distance leaves atom3 and atom4
    // empty, hence its three commas in a row, while a torsion fills all four. Rows end in CRLF.
    const std::string table = "atom1,atom2,atom3,atom4,kind,value,text\r\n"
                              "1:1 C UNL1 serial 1,1:2 C UNL1 serial 2,,,distance," + number(shown[0]) + "," + shown[0] + "\r\n"
                              "1:1 C UNL1 serial 1,1:2 C UNL1 serial 2,1:3 C UNL1 serial 3,1:4 N UNL1 serial 4,torsion," +
                              number(shown[1]) + "," + shown[1] + "\r\n";
    // The file name must stay at index 3, because args[3] is overwritten with "-" further down.
    args = {"measure", ASPARTAME, "--csv", "r.csv"};
    args.insert(args.end(), asked.begin(), asked.end());
    testkit::Outcome to_file = molhost(args, dir);
    ASSERT_EQ(to_file.status, 0) << to_file.err;
    EXPECT_EQ(lines_of(to_file.out).size(), 2u);  // the lines as ever
    EXPECT_EQ(testkit::slurp(dir + "/r.csv"), table);
    // On standard output the table takes the place of the lines.
    args[3] = "-";
    testkit::Outcome to_stdout = molhost(args, dir);
    ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
    EXPECT_EQ(to_stdout.out, table);
    // A measurement that cannot be made writes no table.
    testkit::Outcome failed = molhost({"measure", ASPARTAME, "--csv", "bad.csv", "--distance", "1:1", "1:99"}, dir);
    EXPECT_EQ(failed.status, 1);
    // The child ran in dir, so a table, had one been written, would be there.
    EXPECT_FALSE(std::filesystem::exists(dir + "/bad.csv"));
}

TEST(HostResults, TableFieldsThatHoldCommasOrQuotesAreQuoted) {
    // Built by hand to hold names with a comma and with quotes, and a result with no atoms and no
    // measurement text.
    std::vector<host::MeasureResult> results = {
        {{"1:1 C1,2 serial 1", "1:2 \"Q\" serial 2"}, "DISTANCE = 1.500 ANGSTROMS"},
        {{}, "No text of a measurement"},
    };
    // A field with a comma or quote is wrapped in quotes and its inner quotes are doubled. Text
    // that is no measurement leaves kind and value empty but is kept in the last column, after six
    // commas.
    EXPECT_EQ(host::results_csv(results),
              "atom1,atom2,atom3,atom4,kind,value,text\r\n"
              "\"1:1 C1,2 serial 1\",\"1:2 \"\"Q\"\" serial 2\",,,distance,1.500,DISTANCE = 1.500 ANGSTROMS\r\n"
              ",,,,,,No text of a measurement\r\n");
    // The printed line takes the same names as they are, with no quoting.
    EXPECT_EQ(host::result_line(results[0]), "1:1 C1,2 serial 1 - 1:2 \"Q\" serial 2: DISTANCE = 1.500 ANGSTROMS");
}

TEST(HostResults, ATorsionOrAngleOfAtomsOnOneLineGetsANote) {
    const std::string dir = hostfiles::scratch_dir();
    hostfiles::write_file(dir + "/places.pdb", PLACES);
    // The values follow from PLACES. Seen along the axis from 2 to 3, atom 1 points to (y, z) =
    // (1, 0), atom 7 to (1, 0) and atom 4 to (1, 1), giving torsions of 0 and 45 degrees. Atom 5
    // is on that axis and has no direction from it, so its torsion is undefined. Atoms 2 and 5 lie
    // on opposite sides of 3, a 180 degree angle, but 2 and 3 lie on the same side of 5, an angle
    // of 0.
    struct Case {
        std::vector<std::string> measurement;
        std::string shown;
        std::string note;  // "" for none
    } cases[] = {
        {{"--torsion", "1:1", "1:2", "1:3", "1:5"}, "TORSION ANGLE = 0.0 DEGREES",
         "1:1 - 1:2 - 1:3 - 1:5: TORSION ANGLE = 0.0 DEGREES: the atoms 1:2, 1:3 and 1:5 lie on one line, so the "
         "torsion has no value; measure shows 0.0"},
        {{"--torsion", "1:5", "1:3", "1:2", "1:1"}, "TORSION ANGLE = 0.0 DEGREES",
         "1:5 - 1:3 - 1:2 - 1:1: TORSION ANGLE = 0.0 DEGREES: the atoms 1:5, 1:3 and 1:2 lie on one line, so the "
         "torsion has no value; measure shows 0.0"},
        {{"--torsion", "1:1", "1:3", "1:6", "1:4"}, "TORSION ANGLE = 0.0 DEGREES",
         "1:1 - 1:3 - 1:6 - 1:4: TORSION ANGLE = 0.0 DEGREES: the atoms 1:3 and 1:6 are at one place, so the "
         "torsion has no value; measure shows 0.0"},
        {{"--angle", "1:2", "1:3", "1:6"}, "BOND ANGLE = 0.0 DEGREES",
         "1:2 - 1:3 - 1:6: BOND ANGLE = 0.0 DEGREES: the atoms 1:6 and 1:3 are at one place, so the angle has no "
         "value; measure shows 0.0"},
        {{"--angle", "1:2", "1:5", "1:3"}, "BOND ANGLE = 0.0 DEGREES",
         "1:2 - 1:5 - 1:3: BOND ANGLE = 0.0 DEGREES: the atoms 1:2, 1:5 and 1:3 lie on one line, 1:2 and 1:3 on the "
         "same side of 1:5, so the angle is 0"},
        // A true cis torsion and a straight angle are values like any other.
        {{"--torsion", "1:1", "1:2", "1:3", "1:7"}, "TORSION ANGLE = 0.0 DEGREES", ""},
        {{"--angle", "1:2", "1:3", "1:5"}, "BOND ANGLE = 180.0 DEGREES", ""},
        {{"--torsion", "1:1", "1:2", "1:3", "1:4"}, "TORSION ANGLE = 45.0 DEGREES", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown + " " + c.note);
        std::vector<std::string> args = {"measure", "places.pdb", "--plain"};
        args.insert(args.end(), c.measurement.begin(), c.measurement.end());
        testkit::Outcome r = molhost(args, dir);
        // A note is no failure: the exit status stays 0 with or without one.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.shown + "\n");
        // With no note expected, standard error must be empty. This separates the true cis torsion
        // from the undefined ones, since both print the same 0.0 line.
        EXPECT_EQ(r.err, c.note.empty() ? "" : "molhost: " + c.note + "\n");
    }
}

}  // namespace
