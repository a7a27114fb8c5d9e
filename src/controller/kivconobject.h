#pragma once

#include <QtCore/QObject>

// The controller's receiver of requests from the widgets; for now it opens the links
// that the link menus report.
class KivConObject : public QObject {
    Q_OBJECT

public:
    explicit KivConObject(QObject *parent = nullptr);

public slots:
    void openURL(const QString &link);
};
