#pragma once
#include <QObject>

namespace ravset {

// The state of the page's progress bar `ProgressBar1`, shared by the scan and the batch
// runs; the page binds its bar to it.
class RunProgress : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    int minimum = 0;
    int maximum = 0;
    int value = 0;
    bool visible = false;

    void Show(int min, int max, int position)
    {
        minimum = min;
        maximum = max;
        value = position;
        visible = true;
        Q_EMIT changed();
    }
    void Hide()
    {
        value = 0;
        visible = false;
        Q_EMIT changed();
    }
    // The position itself (a run that knows how far it is).
    void Set(int position)
    {
        if (value != position) {
            value = position;
            Q_EMIT changed();
        }
    }
    // One step forward while the position is below `limit`.
    void StepBelow(int limit)
    {
        if (value < limit) {
            ++value;
            Q_EMIT changed();
        }
    }

Q_SIGNALS:
    void changed();
};

} // namespace ravset
