#pragma once

#include <QtCore/QMetaType>

#include <functional>

class QWidget;

// What a round-trip row does to the open page through its widgets, as a user would.
struct Drive {
    std::function<void(QWidget *pageWidget)> act;
};
Q_DECLARE_METATYPE(Drive)

// Rows of the round-trip table that live beside the tests of their pages.
void addMessagePageRoundTrips();
void addRosterPageRoundTrips();
void addStatusPageRoundTrips();
void addSoundInputRoundTrips();
void addIconsetPageRoundTrips();
