/*
 * Tests UpdateNotifier, a hub that keeps named comma-separated lists per window, with nullptr as
 * the application-wide scope. It refreshes the listeners that joined under each name. FakeListener
 * appends each Refresh and Load call to one log per test, so the tests compare the exact order of
 * calls across listeners. The cases cover storing before refreshing, the newest-first order,
 * separate scopes, unchanged lists, removal, null listeners, exceptions and removal during a pass,
 * and clean-up when listeners or windows are destroyed.
 */
#include "platform/RuntimeException.h"
#include "ui/base/UpdateListener.h"
#include "ui/base/UpdateNotifier.h"

#include <QStringList>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <new>

namespace {

// Records every call the hub makes, in one log shared by all listeners of a test.
class FakeListener : public UpdateListener {
public:
    // names is the comma-separated list of list names the hub joins the listener to. The log is
    // shared and not owned.
    FakeListener(const QString &id, const QString &names, QStringList *log)
        : pId(id), pNames(names), pLog(log)
    {
    }

    // OnRefresh runs after the log entry, so tests can read the hub, throw or remove listeners in
    // the middle of a pass.
    void Refresh(const QString &data, const QString &name) override
    {
        pLog->append(pId + QStringLiteral(" Refresh ") + name + QStringLiteral(" [") + data + QStringLiteral("]"));
        if (OnRefresh)
            OnRefresh();
    }
    void Load(const QString &data, const QString &name, const QString &selection) override
    {
        pLog->append(pId + QStringLiteral(" Load ") + name + QStringLiteral(" [") + data + QStringLiteral("] ") + selection);
    }
    QString GetDependantNotifyName() const override { return QString(); }
    QString GetParentNotifyName() const override { return pNames; }
    void SelectItem(const QString &) override {}

    std::function<void()> OnRefresh;

private:
    QString pId;
    QString pNames;
    QStringList *pLog;
};

// A listener that is a widget, as the real controls are.
class WidgetListener : public QWidget, public FakeListener {
public:
    // Being a QWidget lets the test delete this listener as a control, without calling
    // RemoveListener.
    WidgetListener(const QString &id, const QString &names, QStringList *log) : FakeListener(id, names, log) {}
};

const QString kFields = QStringLiteral("FieldNames");
const QString kVariables = QStringLiteral("VariableNames");

class UpdateNotifierTest : public ::testing::Test {
protected:
    // The hub is declared before the windows, so it is destroyed after them.
    UpdateNotifier hub;
    QStringList log;
    QWidget window;
    QWidget otherWindow;
};

TEST_F(UpdateNotifierTest, ChangedListIsStoredFirstThenRefreshesNewestListenerFirst)
{
    FakeListener a(QStringLiteral("A"), kFields, &log);
    FakeListener b(QStringLiteral("B"), kFields, &log);
    FakeListener c(QStringLiteral("C"), kFields, &log);
    hub.AddListener(&window, &a);
    hub.AddListener(&window, &b);
    hub.AddListener(&window, &c);
    QString seenByB;
    b.OnRefresh = [&] { seenByB = hub.GetListenerData(&window, kFields); };
    // AddListener alone calls neither Refresh nor Load.
    EXPECT_TRUE(log.isEmpty()) << "joining shows nothing";

    hub.Notify(&window, kFields, QStringLiteral("x,y"));

    // The list is stored before the first Refresh, so B reads "x,y" during its own call. The
    // refresh order is the reverse of the order the listeners joined.
    EXPECT_EQ(log, QStringList({QStringLiteral("C Refresh FieldNames [x,y]"), QStringLiteral("B Refresh FieldNames [x,y]"),
                                QStringLiteral("A Refresh FieldNames [x,y]")}));
    EXPECT_EQ(seenByB, QStringLiteral("x,y"));
    EXPECT_EQ(hub.GetNumberOfListeners(&window, kFields), 3);
}

TEST_F(UpdateNotifierTest, ApplicationWideAndWindowListsAreSeparate)
{
    FakeListener appWide(QStringLiteral("App"), kFields, &log);
    FakeListener inWindow(QStringLiteral("W1"), kFields, &log);
    FakeListener inOther(QStringLiteral("W2"), kFields, &log);
    hub.AddListener(nullptr, &appWide);
    hub.AddListener(&window, &inWindow);
    hub.AddListener(&otherWindow, &inOther);

    // Each Notify reaches only the listeners of its own scope, and each scope keeps its own stored
    // list.
    hub.Notify(&window, kFields, QStringLiteral("a"));
    hub.Notify(nullptr, kFields, QStringLiteral("b"));
    hub.Notify(&otherWindow, kFields, QStringLiteral("c"));

    EXPECT_EQ(log, QStringList({QStringLiteral("W1 Refresh FieldNames [a]"), QStringLiteral("App Refresh FieldNames [b]"),
                                QStringLiteral("W2 Refresh FieldNames [c]")}));
    EXPECT_EQ(hub.GetListenerData(&window, kFields), QStringLiteral("a"));
    EXPECT_EQ(hub.GetListenerData(nullptr, kFields), QStringLiteral("b"));
    EXPECT_EQ(hub.GetListenerData(&otherWindow, kFields), QStringLiteral("c"));
}

TEST_F(UpdateNotifierTest, ListWithoutEntryIsNotStored)
{
    hub.Notify(&window, kFields, QStringLiteral("a,b"));
    hub.Notify(nullptr, kFields, QStringLiteral("a,b"));
    FakeListener late(QStringLiteral("L"), kFields, &log);
    // The earlier Notify calls found no listener and no entry for FieldNames, so nothing was
    // stored and Load receives an empty list with the selection.
    hub.AddAndLoadListener(&window, &late, QStringLiteral("sel"));

    EXPECT_EQ(log, QStringList({QStringLiteral("L Load FieldNames [] sel")}));
    EXPECT_EQ(hub.GetListenerData(nullptr, kFields), QString());
    EXPECT_FALSE(hub.DataContains(nullptr, kFields, QStringLiteral("a")));
}

TEST_F(UpdateNotifierTest, ListEqualIgnoringCaseChangesNothing)
{
    FakeListener first(QStringLiteral("F"), kFields, &log);
    hub.AddListener(&window, &first);
    hub.Notify(&window, kFields, QStringLiteral("Amount,Date"));
    FakeListener joinedSince(QStringLiteral("J"), kFields, &log);
    hub.AddListener(&window, &joinedSince);
    log.clear();

    // A list equal to the stored one, ignoring case, neither refreshes anyone nor replaces the
    // stored spelling.
    hub.Notify(&window, kFields, QStringLiteral("AMOUNT,date"));
    hub.Notify(&window, kFields, QStringLiteral("Amount,Date"));

    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(hub.GetListenerData(&window, kFields), QStringLiteral("Amount,Date"));
}

TEST_F(UpdateNotifierTest, SetListenerDataStoresWithoutRefreshing)
{
    FakeListener listener(QStringLiteral("L"), QStringLiteral("BASICScriptNames"), &log);
    // SetListenerData creates the entry without a listener. The equal Notify below is then
    // unchanged and silent, while the longer list refreshes.
    hub.SetListenerData(nullptr, QStringLiteral("BASICScriptNames"), QStringLiteral("s1,s2"));
    hub.AddListener(nullptr, &listener);

    hub.Notify(nullptr, QStringLiteral("BASICScriptNames"), QStringLiteral("s1,s2"));
    EXPECT_TRUE(log.isEmpty());
    hub.Notify(nullptr, QStringLiteral("BASICScriptNames"), QStringLiteral("s1,s2,s3"));
    EXPECT_EQ(log, QStringList({QStringLiteral("L Refresh BASICScriptNames [s1,s2,s3]")}));
}

TEST_F(UpdateNotifierTest, ListenerOfTwoNamesJoinsBothAndLoadsInNameOrder)
{
    hub.SetListenerData(&window, kFields, QStringLiteral("f1"));
    hub.SetListenerData(&window, kVariables, QStringLiteral("v1"));
    FakeListener mapping(QStringLiteral("M"), kFields + QStringLiteral(",") + kVariables, &log);

    // The listener joins each of its comma-separated names. Load runs once per name, in the order
    // the names are given, with the same selection.
    hub.AddAndLoadListener(&window, &mapping, QStringLiteral("x"));

    EXPECT_EQ(log, QStringList({QStringLiteral("M Load FieldNames [f1] x"), QStringLiteral("M Load VariableNames [v1] x")}));
    EXPECT_EQ(hub.GetNumberOfListeners(&window, kFields), 1);
    EXPECT_EQ(hub.GetNumberOfListeners(&window, kVariables), 1);
    // Looking up by listener gives the list of its first name.
    EXPECT_EQ(hub.GetListenerData(&window, &mapping), QStringLiteral("f1"));
}

TEST_F(UpdateNotifierTest, RemoveListenerLeavesOnceAndKeepsTheList)
{
    FakeListener twice(QStringLiteral("T"), kFields, &log);
    // Removing a listener that never joined changes nothing.
    hub.RemoveListener(&window, &twice); // never joined: nothing happens
    hub.AddListener(&window, &twice);
    hub.AddListener(&window, &twice);
    hub.Notify(&window, kFields, QStringLiteral("a"));
    EXPECT_EQ(log.size(), 2) << "registered twice, refreshed twice";

    // Each RemoveListener takes away one registration.
    hub.RemoveListener(&window, &twice);
    EXPECT_EQ(hub.GetNumberOfListeners(&window, kFields), 1);
    hub.RemoveListener(&window, &twice);
    EXPECT_EQ(hub.GetNumberOfListeners(&window, kFields), 0);

    log.clear();
    hub.Notify(&window, kFields, QStringLiteral("b"));
    EXPECT_TRUE(log.isEmpty());
    // The stored list outlives its last listener and is still updated.
    EXPECT_EQ(hub.GetListenerData(&window, kFields), QStringLiteral("b"));
}

TEST_F(UpdateNotifierTest, NotifyOneControlRefreshesItWithTheStoredList)
{
    FakeListener stranger(QStringLiteral("S"), kVariables, &log);
    // Notifying a single listener sends it the stored list under that name, even if it never
    // joined that name. With no entry, nothing is sent.
    hub.Notify(&window, &stranger, kFields); // no entry yet
    EXPECT_TRUE(log.isEmpty());

    // An entry holding an empty list still counts as present and is sent.
    hub.SetListenerData(&window, kFields, QString());
    hub.Notify(&window, &stranger, kFields);
    hub.SetListenerData(&window, kFields, QStringLiteral("a,b"));
    hub.Notify(&window, &stranger, kFields);

    EXPECT_EQ(log, QStringList({QStringLiteral("S Refresh FieldNames []"), QStringLiteral("S Refresh FieldNames [a,b]")}));
    EXPECT_EQ(hub.GetNumberOfListeners(&window, kFields), 0);
}

TEST_F(UpdateNotifierTest, DataContainsMatchesWholeNamesIgnoringCase)
{
    hub.SetListenerData(nullptr, QStringLiteral("FM7Names"), QStringLiteral("A,B,C"));
    struct Case {
        const char *value;
        bool expected;
    };
    // Items are matched whole and ignoring case, with no trimming. A value spanning two items, or
    // an empty value, does not match.
    const Case cases[] = {{"b", true}, {"C", true}, {"A,B", false}, {" B", false}, {"", false}, {"D", false}};
    for (const Case &c : cases)
        EXPECT_EQ(hub.DataContains(nullptr, QStringLiteral("FM7Names"), QString::fromUtf8(c.value)), c.expected) << c.value;
    // An unknown name, or the same name in a window scope, holds nothing.
    EXPECT_FALSE(hub.DataContains(nullptr, QStringLiteral("AppleScriptNames"), QStringLiteral("A")));
    EXPECT_FALSE(hub.DataContains(&window, QStringLiteral("FM7Names"), QStringLiteral("A")));
}

TEST_F(UpdateNotifierTest, NullListenerIsACallerError)
{
    EXPECT_THROW(hub.AddListener(&window, nullptr), NilObjectException);
    EXPECT_THROW(hub.AddAndLoadListener(nullptr, nullptr, QString()), NilObjectException);
    EXPECT_THROW(hub.RemoveListener(&window, nullptr), NilObjectException);
    EXPECT_THROW(hub.GetListenerData(&window, static_cast<UpdateListener *>(nullptr)), NilObjectException);
    // The entry is set first, so this Notify has a stored list to send.
    hub.SetListenerData(&window, kFields, QStringLiteral("a"));
    EXPECT_THROW(hub.Notify(&window, static_cast<UpdateListener *>(nullptr), kFields), NilObjectException);
}

TEST_F(UpdateNotifierTest, FailingRefreshStopsThePassAfterStoringTheList)
{
    FakeListener oldest(QStringLiteral("A"), kFields, &log);
    FakeListener failing(QStringLiteral("B"), kFields, &log);
    hub.AddListener(&window, &oldest);
    hub.AddListener(&window, &failing);
    failing.OnRefresh = [] { throw RuntimeException(QStringLiteral("boom")); };

    // The exception leaves Notify after B, so the older listener A is never refreshed. The list
    // had already been stored.
    EXPECT_THROW(hub.Notify(&window, kFields, QStringLiteral("n")), RuntimeException);
    EXPECT_EQ(log, QStringList({QStringLiteral("B Refresh FieldNames [n]")}));
    EXPECT_EQ(hub.GetListenerData(&window, kFields), QStringLiteral("n"));
}

TEST_F(UpdateNotifierTest, ControlLeavingDuringAPassIsNotCalled)
{
    FakeListener a(QStringLiteral("A"), kFields, &log);
    FakeListener b(QStringLiteral("B"), kFields, &log);
    FakeListener c(QStringLiteral("C"), kFields, &log);
    hub.AddListener(&window, &a);
    hub.AddListener(&window, &b);
    hub.AddListener(&window, &c);
    // C removes itself and A during its own refresh. B is still refreshed and A is not.
    c.OnRefresh = [&] {
        hub.RemoveListener(&window, &c);
        hub.RemoveListener(&window, &a);
    };

    hub.Notify(&window, kFields, QStringLiteral("x"));

    EXPECT_EQ(log, QStringList({QStringLiteral("C Refresh FieldNames [x]"), QStringLiteral("B Refresh FieldNames [x]")}));
}

TEST_F(UpdateNotifierTest, ControlDestroyedWithoutLeavingIsDropped)
{
    auto *widget = new WidgetListener(QStringLiteral("W"), kFields, &log);
    FakeListener plain(QStringLiteral("P"), kFields, &log);
    hub.AddListener(&window, widget);
    hub.AddListener(&window, &plain);
    // Deleting the widget without RemoveListener must drop its registration, or the Notify below
    // would call a destroyed listener.
    delete widget;

    EXPECT_EQ(hub.GetNumberOfListeners(&window, kFields), 1);
    hub.Notify(&window, kFields, QStringLiteral("x"));
    EXPECT_EQ(log, QStringList({QStringLiteral("P Refresh FieldNames [x]")}));
}

TEST_F(UpdateNotifierTest, LaterWindowAtTheSameAddressStartsEmpty)
{
    // Both windows are built in the same storage, so they share their address.
    alignas(QWidget) unsigned char storage[sizeof(QWidget)];
    // Placement new puts both windows in the same storage, so the second one takes the first one's
    // address.
    auto *first = new (storage) QWidget;
    FakeListener listener(QStringLiteral("L"), kFields, &log);
    hub.AddListener(first, &listener);
    hub.Notify(first, kFields, QStringLiteral("old"));
    // The window is destroyed without freeing its storage; its entries and listeners must go with
    // it.
    first->~QWidget();

    auto *second = new (storage) QWidget;
    ASSERT_EQ(static_cast<void *>(second), static_cast<void *>(first));
    log.clear();
    EXPECT_EQ(hub.GetListenerData(second, kFields), QString());
    EXPECT_EQ(hub.GetNumberOfListeners(second, kFields), 0);
    // The new window has no listener and no entry, so this Notify stores nothing.
    hub.Notify(second, kFields, QStringLiteral("new"));
    EXPECT_TRUE(log.isEmpty()) << "the first window's listeners went with it";
    EXPECT_EQ(hub.GetListenerData(second, kFields), QString()) << "no entry, so nothing stored";

    hub.AddAndLoadListener(second, &listener, QString());
    EXPECT_EQ(log, QStringList({QStringLiteral("L Load FieldNames [] ")}));
    // Placement-new objects need an explicit destructor call; the storage itself is on the stack.
    second->~QWidget();
}

}
