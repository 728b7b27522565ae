// A core header in a folder the layer drawing does not place, so that the check's own test sees it.
#pragma once
