"""Make a 3D case, reconstruct it with the plain genetic algorithm and with
the tuned search, judge both and draw truth, results and convergence.

    PYTHONPATH=build/release/python /usr/bin/python3 examples/reconstruct_case.py [OUT.png]
"""

import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt
import numpy as np

import reconbench as rb

SEED, N = 7, 64
truth, projections = rb.make_case(SEED, N, axes="zyx")
runs = {
    "plain": rb.reconstruct(projections, SEED + 1, tuned=False, population=300, iterations=150,
                            crossover=0.5, mutate_count=0.3, mutate_move=0.5, mutate_resize=0.5),
    "tuned": rb.reconstruct(projections, SEED + 1, tuned=True, population=300, iterations=150),
}
scores = {name: rb.score3d(truth, run.spheres, projections) for name, run in runs.items()}
for name, s in scores.items():
    print(f"{name}: fitness {s['fitness_result']}, dice {s['dice']:.3f}, "
          f"spheres {s['count_result']} of {s['count_truth']}, "
          f"{runs[name].evaluations} evaluations")

# The counts of set voxels along z of each volume, and the best fitness
# per evaluation.
fig, axes = plt.subplots(1, 4, figsize=(15, 3.8))
views = [("truth", rb.project(truth, N)[0])] + [
    (f"{name}: dice {scores[name]['dice']:.3f}", rb.project(run.spheres, N)[0])
    for name, run in runs.items()]
for ax, (title, view) in zip(axes, views):
    image = ax.imshow(view.T, origin="lower", cmap="viridis", vmin=0, vmax=N)
    ax.set_title(f"{title}, voxels along z")
    ax.set_xlabel("x")
    ax.set_ylabel("y")
fig.colorbar(image, ax=axes[2], fraction=0.046)
for name, run in runs.items():
    log = run.log
    axes[3].plot(np.asarray(log["evaluations"]), np.asarray(log["best"]), label=name)
axes[3].set_yscale("log")
axes[3].set_xlabel("fitness evaluations")
axes[3].set_ylabel("best fitness")
axes[3].set_title("convergence")
axes[3].legend()
fig.suptitle(f"make_case({SEED}, {N}, axes='zyx'), {len(truth)} spheres")
fig.tight_layout()
fig.savefig(sys.argv[1] if len(sys.argv) > 1 else "reconstruct_case.png", dpi=90)
