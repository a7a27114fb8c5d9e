#pragma once

#include <QtCore/QList>

class QObject;

namespace KivoraTest {

// Lets one test executable per area run several QtTest classes, one per file.
using TestFactory = QObject *(*)();
QList<TestFactory> &registeredTests();

struct TestRegistration {
    explicit TestRegistration(TestFactory factory) { registeredTests().append(factory); }
};

} // namespace KivoraTest

// Put in a test's .cpp (after the class) instead of QTEST_MAIN.
#define KIVORA_TEST(TestClass)                                                                                         \
    static KivoraTest::TestRegistration kivoraTestRegistration_##TestClass([]() -> QObject * { return new TestClass; });
