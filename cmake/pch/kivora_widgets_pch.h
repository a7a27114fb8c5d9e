// Precompiled for the libraries and programs that link Qt Widgets: the Qt Core set plus
// the Gui and Widgets headers most of their files include.
#pragma once
#ifdef __cplusplus
#include "kivora_libraries_pch.h"
#include "kivora_widgets_pch_qt.h"
#endif
