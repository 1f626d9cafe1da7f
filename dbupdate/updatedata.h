#ifndef UPDATEDATA_H
#define UPDATEDATA_H

#include "updatebase.h"

// The upgrader of "data.db": the patient columns, the six lookup lists with their
// case-insensitive short forms, the detail table and the patient clean-up trigger.
class UpdateData : public UpdateBase
{
    Q_OBJECT

public:
    explicit UpdateData(QObject *parent = nullptr);

    bool update() override;

private:
    bool upgrade();

    Q_DISABLE_COPY(UpdateData)
};

#endif // UPDATEDATA_H
