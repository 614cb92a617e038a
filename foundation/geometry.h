// Vector geometry in single precision: distances, bond and torsion angles, with the unit
// vector, normalisation, dot and cross products beneath them. Vectors are three float32 at a
// far address; results are doubles rounded to float32 where the routine says so. Degenerate
// input gives a defined number and leaves a condition pending on the error stack.
#pragma once

#include "pc/pc.h"  // FarPtr

constexpr double THETA_MIN_DIST = 0.001;
constexpr double TAU_MIN_DIST = 0.01;
constexpr double COS_LIMIT_LOW = 0.9999;
constexpr double COS_LIMIT_HIGH = 1.0001;
constexpr double DEG_PER_RAD = 57.29578;
constexpr float DEG_PER_RAD_F = 57.29578f;

double UTL_GEOM_DIST2(pc::FarPtr p, pc::FarPtr q);
double UTL_GEOM_DIST(pc::FarPtr p, pc::FarPtr q);
double UTL_GEOM_DOT(pc::FarPtr p, pc::FarPtr q);
double UTL_GEOM_CROSS(pc::FarPtr p, pc::FarPtr q, pc::FarPtr out);
double UTL_GEOM_LENGTH(pc::FarPtr w);
double UTL_GEOM_VNORM(pc::FarPtr w, pc::FarPtr out);
double UTL_GEOM_VUNIT(pc::FarPtr p, pc::FarPtr q, pc::FarPtr out);
double UTL_GEOM_THETA(pc::FarPtr p1, pc::FarPtr p2, pc::FarPtr p3);
double UTL_GEOM_TAU(pc::FarPtr p1, pc::FarPtr p2, pc::FarPtr p3, pc::FarPtr p4);
