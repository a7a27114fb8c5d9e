#pragma once

#include "connectionerror.h"

#include <QtTest/QTest>

// What describe() makes of the facts, compared with the current row's "text", "reconnect",
// "badPassword" and "showMessage".
inline void compareDescribedError(const ConnectionError::Facts &facts)
{
    const ConnectionError error = ConnectionError::describe(facts);
    QTEST(error.text, "text");
    QTEST(error.reconnect, "reconnect");
    QTEST(error.badPassword, "badPassword");
    QTEST(error.showMessage, "showMessage");
}
