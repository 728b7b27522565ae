// A core header that breaks the layer rule, so that the check's own test sees it fail.
#pragma once
#include <QString>
