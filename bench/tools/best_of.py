"""Best of a few runs of a benchmark program whose last output word is its
own measured time in milliseconds (the minimum is the least disturbed run)."""
import subprocess


def best(cmd, runs=3):
    times = []
    for _ in range(runs):
        out = subprocess.run(cmd, capture_output=True, text=True, check=True,
                             timeout=600).stdout.split()
        times.append(float(out[-1]))
    return min(times)
