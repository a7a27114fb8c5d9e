// Precompiled for the tests of widget code: the tests' set plus the Gui and Widgets headers.
#pragma once
#ifdef __cplusplus
#include "kivora_tests_pch.h"
#include "kivora_widgets_pch_qt.h"
#endif
