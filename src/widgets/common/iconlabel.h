#pragma once

#include <QtWidgets/QLabel>

class KivIcon;

// A label that shows an icon at about the height of its text and follows its animation.
class IconLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString kivIconName READ kivIconName WRITE setKivIcon)

public:
    explicit IconLabel(QWidget *parent = nullptr);
    ~IconLabel() override;

    // With copy set the label shows its own copy of the icon; otherwise the caller's
    // icon, which the label stops but never deletes.
    void setKivIcon(const KivIcon *icon, bool copy = true);
    void setKivIcon(const QString &name);
    QString kivIconName() const;

    class Private;

private:
    Private *d;
};
