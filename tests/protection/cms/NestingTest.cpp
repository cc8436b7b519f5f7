#include "CmsFixture.h"
