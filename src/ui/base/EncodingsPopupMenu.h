#pragma once

#include "ui/base/ExtdPopupMenu.h"

#include <QByteArray>
#include <QList>
#include <QVariant>

// The pop-up of every text encoding the platform decodes, by internet name; row i stands for
// encoding i of PlatformEncodings(). Its rows are built once, when it opens.
class EncodingsPopupMenu : public ExtdPopupMenu {
    Q_OBJECT
public:
    explicit EncodingsPopupMenu(QWidget *parent = nullptr);

    // The platform's encodings, in row order: the names the decoders accept, UTF-8 first.
    static const QList<QByteArray> &PlatformEncodings();

    // Builds the rows and selects row 0, then raises Open. Runs once: at the first showing,
    // or earlier when the host's window opens its controls before they are shown.
    void Event_Open();
    void Event_Change();
    // The selected row's encoding; empty (none) when no row is selected or it is unknown.
    QByteArray GetSelectedEncoding() const;
    // Selects the first encoding whose name equals the value's text, ignoring case; row 0
    // when none does. gAllowChange is left alone: the host's Change handler decides.
    void SetSelectedEncoding(const QVariant &value);

signals:
    void Open();
    void Change();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void BuildEncodingMenu();

    bool pOpened = false;
};
