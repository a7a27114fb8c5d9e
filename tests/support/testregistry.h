#pragma once

#include <QtCore/QList>

class QObject;
struct QMetaObject;

namespace KivoraTest {

// Lets one test executable per area run several QtTest classes, one per file.
using TestFactory = QObject *(*)();

struct RegisteredTest {
    // Known before the class is made, so the runner can pick classes without making them.
    const QMetaObject *metaObject;
    TestFactory create;
};

QList<RegisteredTest> &registeredTests();

struct TestRegistration {
    TestRegistration(const QMetaObject *metaObject, TestFactory factory)
    {
        registeredTests().append({ metaObject, factory });
    }
};

} // namespace KivoraTest

// Put in a test's .cpp (after the class) instead of QTEST_MAIN.
#define KIVORA_TEST(TestClass)                                                                                         \
    static KivoraTest::TestRegistration kivoraTestRegistration_##TestClass(                                            \
        &TestClass::staticMetaObject, []() -> QObject * { return new TestClass; });
