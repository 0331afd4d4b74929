"""One line of paired throughput figures: medians of MB/s for vorn and its
peer, their ratio, and the CPU seconds with the peer/vorn ratio."""
import statistics


def print_rates(name, peer, total, a, b):
    """a, b: lists of (wall seconds, CPU seconds) for vorn and the peer
    moving `total` bytes each run."""
    rate_a = [total / 1e6 / wall for wall, _ in a]
    rate_b = [total / 1e6 / wall for wall, _ in b]
    ratios = [x / y for x, y in zip(rate_a, rate_b)]
    cpu_ratios = [y[1] / x[1] for x, y in zip(a, b)]
    print(f'{name:9} vorn {statistics.median(rate_a):8.0f} MB/s   '
          f'{peer} {statistics.median(rate_b):8.0f} MB/s   '
          f'ratio {statistics.median(ratios):.2f}   '
          f'cpu vorn {statistics.median(c for _, c in a):6.2f} s   '
          f'{peer} {statistics.median(c for _, c in b):6.2f} s   '
          f'ratio {statistics.median(cpu_ratios):.2f}')
