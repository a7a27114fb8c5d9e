#pragma once

#include <QtCore/QString>

class QDomElement;

// Points KIVDATADIR at a private folder before anything asks for the program's folders.
QString chatTestDataDir();

// The text of an XHTML body with its line-break elements as line breaks.
QString linesOf(const QDomElement &element);
