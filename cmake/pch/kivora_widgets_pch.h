// Precompiled for GUI targets.
#pragma once
#include "kivora_core_pch.h"
#ifdef __cplusplus
#include <QtGui/QAction>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QWidget>
#endif
