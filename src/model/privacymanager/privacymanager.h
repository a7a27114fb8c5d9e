#pragma once

#include "privacylist.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>

// An account's server-side privacy lists, as the windows that edit them see them. Every
// request is answered by one of a pair of signals, broadcast to all observers.
class PrivacyManager : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void requestListNames() = 0;
    virtual void changeDefaultList(const QString &name) = 0;
    virtual void changeActiveList(const QString &name) = 0;
    virtual void changeList(const PrivacyList &list) = 0;
    virtual void getDefaultList() = 0;
    virtual void requestList(const QString &name) = 0;

signals:
    void changeDefaultList_success(const QString &name);
    void changeDefaultList_error();
    void changeActiveList_success(const QString &name);
    void changeActiveList_error();
    void changeList_success(const QString &name);
    void changeList_error();
    void defaultListAvailable(const PrivacyList &list);
    void defaultListError();
    void listChangeSuccess();
    void listChangeError();
    void listReceived(const PrivacyList &p);
    void listError();
    void listsReceived(const QString &defaultList, const QString &activeList, const QStringList &lists);
    void listsError();
};
