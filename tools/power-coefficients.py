#!/usr/bin/env python3
"""Prints the polynomial coefficients of the vector kernels' power functions (plugin/dsp/vector/VectorPower-inl.h).

Each polynomial is a minimax fit found by the Remez exchange in 60-digit arithmetic: it has the smallest
largest weighted error over its interval that a polynomial of its degree can have, where a truncated series of
the same degree is far off at the interval's ends. Run: python3 tools/power-coefficients.py (needs python3-mpmath).
"""
import mpmath as mp

mp.mp.dps = 60


def evaluate(coefficients, x):
    return mp.polyval(list(reversed(coefficients)), x)


def error_extrema(error, lower, upper, count, samples=6000):
    """The largest error of each run of one sign over the interval, from left to right, cut to count runs."""
    points = [lower + (upper - lower) * i / samples for i in range(samples + 1)]
    runs = []
    for x in points:
        e = error(x)
        if e == 0:
            continue
        if runs and mp.sign(e) == mp.sign(runs[-1][1]):
            if abs(e) > abs(runs[-1][1]):
                runs[-1] = (x, e)
        else:
            runs.append((x, e))
    while len(runs) > count:
        # Drop the smaller end: the runs left still alternate in sign.
        runs.pop(0 if abs(runs[0][1]) < abs(runs[-1][1]) else -1)
    return runs


def remez(target, weight, lower, upper, degree, rounds=25):
    """Coefficients (lowest first) of the polynomial that minimises max |weight(x) (p(x) - target(x))|."""
    count = degree + 2
    # Chebyshev extrema to start; the weight may vanish at an end, so the ends move inwards a little.
    inset = (upper - lower) * mp.mpf("1e-6")
    reference = [(lower + upper) / 2 - (upper - lower) / 2 * mp.cos(mp.pi * i / (count - 1)) for i in range(count)]
    reference[0] += inset
    reference[-1] -= inset
    reference = [x + inset if weight(x) == 0 else x for x in reference]

    for _ in range(rounds):
        system = mp.matrix(count, count)
        values = mp.matrix(count, 1)
        for row, x in enumerate(reference):
            for power in range(degree + 1):
                system[row, power] = x ** power
            system[row, degree + 1] = (-1) ** row / weight(x)
            values[row] = target(x)
        solution = mp.lu_solve(system, values)
        coefficients = [solution[power] for power in range(degree + 1)]

        def error(x):
            return weight(x) * (evaluate(coefficients, x) - target(x))

        extrema = error_extrema(error, lower, upper, count)
        if len(extrema) < count:
            break
        reference = [x for x, _ in extrema]

    largest = max(abs(error(lower + (upper - lower) * i / 20000)) for i in range(20001))
    return coefficients, largest


def rounded(coefficients, to_float):
    if not to_float:
        return [mp.mpf(float(c)) for c in coefficients]
    import struct
    return [mp.mpf(struct.unpack("f", struct.pack("f", float(c)))[0]) for c in coefficients]


def report(name, coefficients, largest, to_float, target=None, weight=None, lower=None, upper=None):
    kind = "float" if to_float else "double"
    if target is not None:
        # The error the rounded coefficients leave, which is what the kernels get.
        kept = rounded(coefficients, to_float)
        largest = max(abs(weight(x) * (evaluate(kept, x) - target(x))) for x in (lower + (upper - lower) * i / 4000 for i in range(4001)))
    print(f"// {name}: largest weighted error {mp.nstr(largest, 3)}")
    literals = ", ".join(mp.nstr(c, 17 if to_float else 20, strip_zeros=False) + ("f" if to_float else "") for c in rounded(coefficients, to_float))
    print(f"static constexpr {kind} {name}[] {{ {literals} }};")


def main():
    ln2 = mp.log(2)
    twice_log2e = 2 / ln2
    # Mantissas run from sqrt(1/2) to sqrt(2), so s = (m - 1) / (m + 1) is at most this, and s^2 at most its square.
    largest_s = (mp.sqrt(2) - 1) / (mp.sqrt(2) + 1)

    def log2_over_s(u):
        # log2(m) / s as a function of u = s^2: 2 log2(e) atanh(s) / s.
        if u == 0:
            return twice_log2e
        s = mp.sqrt(u)
        return twice_log2e * mp.atanh(s) / s

    def log2_tail(u):
        # (log2 m - 2 s / ln 2) / s^3 as a function of u = s^2; its series starts 2 / (3 ln 2) + 2 u / (5 ln 2).
        if abs(u) < mp.mpf("1e-30"):
            return twice_log2e / 3 + twice_log2e * u / 5
        return (log2_over_s(u) - twice_log2e) / u

    def exp2_tail(f):
        # (2^f - 1 - f ln 2) / f^2; its series starts (ln 2)^2 / 2 + (ln 2)^3 f / 6.
        if abs(f) < mp.mpf("1e-20"):
            return ln2 ** 2 / 2 + ln2 ** 3 * f / 6
        return (mp.expm1(f * ln2) - f * ln2) / f ** 2

    def growth(t):
        # (2^t - 1) / t
        return ln2 if t == 0 else mp.expm1(t * ln2) / t

    fits = [
        # The ratio's power: log2 m = 2 s / ln 2 + s^3 P(s^2), the first term in head and tail floats, to relative
        # accuracy.
        ("log2Tail", log2_tail, lambda u: 1 / log2_tail(u), 0, largest_s ** 2, 3, True),
        # 2^f = 1 + f ln 2 + f^2 Q(f), the first two terms in head and tail floats, to relative accuracy; f reaches 0.6
        # from 0, since the logarithm's series stays in its tail.
        ("exp2Tail", exp2_tail, lambda f: 1 / exp2_tail(f), mp.mpf(-0.6), mp.mpf(0.6), 5, True),
        # 2^f = 1 + f G(f) for f within 1/2 of 0 in single precision, for the power a root damps, to relative accuracy.
        ("exp2Growth", growth, lambda f: abs(f) / mp.power(2, f), mp.mpf(-0.5), mp.mpf(0.5), 4, True),
        # The root's log2 m = s P(s^2) in single precision, to relative accuracy.
        ("log2Float", log2_over_s, lambda u: 1 / log2_over_s(u), 0, largest_s ** 2, 2, True),
        # The root's 2^t = 1 + t G(t) for t from 0 to 1/8 in single precision, to absolute accuracy.
        ("exp2Float", growth, lambda t: t, 0, mp.mpf(0.125), 3, True),
    ]
    for name, target, weight, lower, upper, degree, to_float in fits:
        coefficients, largest = remez(target, weight, mp.mpf(lower), mp.mpf(upper), degree)
        report(name, coefficients, largest, to_float, target, weight, mp.mpf(lower), mp.mpf(upper))
    # The head and tail of the constants the float-float terms take.
    import struct
    as_float = lambda x: mp.mpf(struct.unpack("f", struct.pack("f", float(x)))[0])
    head = as_float(twice_log2e)
    print(f"twiceLog2eHead = {mp.nstr(head, 18)}f, twiceLog2eTail = {mp.nstr(as_float(twice_log2e - head), 18)}f")
    print(f"ln2Head = {mp.nstr(as_float(ln2), 18)}f")


if __name__ == "__main__":
    main()
