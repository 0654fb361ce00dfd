// The checks of qp_lines on the portable paths of the fast quoted-printable cores,
// the ones a target without SSE2 builds.
#undef __SSE2__
#include "fuzz/qp_lines.cpp"
