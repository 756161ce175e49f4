#!/usr/bin/python3
"""Steps, right-hand-side evaluations and Jacobians of the published LSODA (ODEPACK, as SciPy
wraps it) on the problems of lsoda_bench, at the same tolerances, for comparison with the
runtime's integrator. Run by hand; it needs SciPy (Debian: python3-scipy), which neither the
build nor the tests use. The problems must stay as bench/lsoda/problems.h has them, each
product formed in the same order."""

import math

from scipy.integrate import ode


def robertson(t, y):
    d0 = -0.04 * y[0] + 1e4 * y[1] * y[2]
    d2 = 3e7 * y[1] * y[1]
    return [d0, -d0 - d2, d2]


def vanderpol(t, y):
    mu = 1000.0
    return [y[1], mu * (1 - y[0] * y[0]) * y[1] - y[0]]


def brusselator(t, y):
    points = 20
    alpha = 1.0 / 50.0
    c = alpha * (points + 1) * (points + 1)
    ydot = [0.0] * (2 * points)
    for i in range(points):
        u, v = y[2 * i], y[2 * i + 1]
        u_left = y[2 * i - 2] if i > 0 else 1.0
        u_right = y[2 * i + 2] if i + 1 < points else 1.0
        v_left = y[2 * i - 1] if i > 0 else 3.0
        v_right = y[2 * i + 3] if i + 1 < points else 3.0
        ydot[2 * i] = 1 + u * u * v - 4 * u + c * (u_left - 2 * u + u_right)
        ydot[2 * i + 1] = 3 * u - u * u * v + c * (v_left - 2 * v + v_right)
    return ydot


def brusselator_start():
    y = []
    for i in range(20):
        x = (i + 1) / 21.0
        y += [1 + math.sin(2 * math.pi * x), 3.0]
    return y


def decay(t, y):
    return [-y[0]]


def arenstorf(t, y):
    mu = 0.012277471
    mu2 = 1 - mu
    d1 = ((y[0] + mu) * (y[0] + mu) + y[1] * y[1]) ** 1.5
    d2 = ((y[0] - mu2) * (y[0] - mu2) + y[1] * y[1]) ** 1.5
    return [y[2], y[3],
            y[0] + 2 * y[3] - mu2 * (y[0] + mu) / d1 - mu * (y[0] - mu2) / d2,
            y[1] - 2 * y[2] - mu2 * y[1] / d1 - mu * y[1] / d2]


# name, right-hand side, start, end time, rtol, atol, logarithmic output times
PROBLEMS = [
    ("robertson", robertson, [1.0, 0.0, 0.0], 4e5, 1e-6, 1e-10, True),
    ("vanderpol", vanderpol, [2.0, 0.0], 3000.0, 1e-6, 1e-8, False),
    ("brusselator", brusselator, brusselator_start(), 10.0, 1e-6, 1e-8, False),
    ("decay", decay, [1.0], 20.0, 1e-8, 1e-10, False),
    ("arenstorf", arenstorf, [0.994, 0.0, 0.0, -2.00158510637908252240537862224],
     17.0652165601579625588917206249, 1e-8, 1e-10, False),
]

OUTPUT_COUNT = 100


def output_times(t_end, logarithmic):
    """The output times of lsoda_bench (bench::OutputTimes): the first one sets the first step."""
    times = []
    for k in range(1, OUTPUT_COUNT + 1):
        share = k / OUTPUT_COUNT
        times.append(t_end * 1e9 ** (share - 1.0) if logarithmic else t_end * share)
    times[-1] = t_end
    return times


def main():
    print("published LSODA (ODEPACK through SciPy) through the %d output times of lsoda_bench"
          % OUTPUT_COUNT)
    print("%-12s %7s %7s %5s %8s" % ("problem", "steps", "rhs", "jac", "method"))
    for name, f, y0, t_end, rtol, atol, logarithmic in PROBLEMS:
        solver = ode(f).set_integrator("lsoda", rtol=rtol, atol=atol, nsteps=10**7)
        solver.set_initial_value(y0, 0.0)
        for t in output_times(t_end, logarithmic):
            solver.integrate(t)
            if not solver.successful():
                raise SystemExit("%s: the integration failed" % name)
        iwork = solver._integrator.iwork  # IWORK(11) steps, (12) evaluations, (13) Jacobians
        method = "BDF" if iwork[18] == 2 else "Adams"  # IWORK(19): the method used last
        print("%-12s %7d %7d %5d %8s" % (name, iwork[10], iwork[11], iwork[12], method))


if __name__ == "__main__":
    main()
