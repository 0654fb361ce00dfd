// The checks of qp_lines on the portable paths of the fast quoted-printable cores,
// the ones a target without SSE2 or NEON builds.
#undef __SSE2__
#undef __ARM_NEON
#include "fuzz/qp_lines.cpp"
