#pragma once

#include <QtCore/QStringList>
#include <QtGui/QTextDocument>

// Folders from which local images may be shown in rich text; empty until set, and while
// empty no local image is shown.
void setAllowedImageDirs(const QStringList &dirs);
// The canonical path of a local image when it lies inside an allowed folder; empty otherwise.
QString allowedLocalImagePath(const QString &path);

// A document that loads local files only from the allowed folders and nothing from
// data: or remote URLs, whatever markup named them. Documents that show text from
// others use it, so no spelling of an element or attribute gets past the screening.
class ImageScreeningDocument : public QTextDocument {
    Q_OBJECT

public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl &name) override;
};
