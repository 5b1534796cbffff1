// Keeps the fitter library non-empty until its sources land.
namespace vx_fit_placeholder { int unused = 0; }
