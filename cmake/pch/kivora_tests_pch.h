// Precompiled for every test. <QTest> itself depends on which Qt modules a test links
// (QT_GUI_LIB, QT_NETWORK_LIB ...), so only its module-independent core is here.
#pragma once
#ifdef __cplusplus
#include "kivora_libraries_pch.h"
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/qsignalspy.h>
#include <QtTest/qtestcase.h>
#endif
