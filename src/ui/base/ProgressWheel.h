#pragma once

#include <QTimer>
#include <QWidget>

// The spinning wheel shown beside a message while work runs. It turns only while visible.
class ProgressWheel : public QWidget {
    Q_OBJECT
public:
    explicit ProgressWheel(QWidget *parent = nullptr);

    bool IsSpinning() const { return pSpin.isActive(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    static constexpr int kSpokes = 12;

    QTimer pSpin;
    int pStep = 0;
};
