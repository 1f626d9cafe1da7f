#ifndef UPDATEQC_H
#define UPDATEQC_H

#include "updatebase.h"

// The upgrader of "qc.db", whose layout is the same at every version: it only opens the file,
// and creates it when it is missing.
class UpdateQc : public UpdateBase
{
    Q_OBJECT

public:
    explicit UpdateQc(QObject *parent = nullptr);

    bool update() override;

private:
    Q_DISABLE_COPY(UpdateQc)
};

#endif // UPDATEQC_H
