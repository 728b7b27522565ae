import sys

import matplotlib.pyplot as plt

import vesk

path = sys.argv[1] if len(sys.argv) > 1 else "samples/gradient-rings.raw"
image = vesk.read(path)
result, report = vesk.treat(image, vicinity=8, saturation="symmetric", percent=2, report=True)
print(report)

figure, (before, after) = plt.subplots(1, 2, figsize=(9, 3.8))
for axes, shown, title in ((before, image, "original"), (after, result, "treated")):
    axes.imshow(shown, cmap="gray", vmin=0, vmax=255, interpolation="nearest")
    axes.set_title(title)
    axes.axis("off")
figure.tight_layout()
figure.savefig("side-by-side.png", dpi=80)
plt.show()
