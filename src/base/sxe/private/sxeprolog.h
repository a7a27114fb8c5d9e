#pragma once

#include <QtCore/QString>
#include <QtXml/QDomDocument>

// A document's prolog as a peer sends it: an XML declaration and a DOCTYPE naming its
// public and system ids, nothing else. No internal subset and no entities, so a prolog
// can neither expand nor make the reader fetch anything.
namespace SxeProlog {

constexpr int maxLength = 4096;

// Builds the empty document of the prolog text; false (and an empty document) when the
// text holds anything else or is longer than maxLength.
bool parse(const QString &text, QDomDocument *document);

} // namespace SxeProlog
