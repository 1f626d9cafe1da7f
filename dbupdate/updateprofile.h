#ifndef UPDATEPROFILE_H
#define UPDATEPROFILE_H

#include "updatebase.h"

// The upgrader of "profile.db": the user table, the calibration-curve debug table and its
// clean-up trigger, curves tied to an instrument; then, on every run, the seeded settings,
// reagents and assay corrections.
class UpdateProfile : public UpdateBase
{
    Q_OBJECT

public:
    explicit UpdateProfile(QObject *parent = nullptr);

    bool update() override;

private:
    bool upgrade();
    void seed();

    Q_DISABLE_COPY(UpdateProfile)
};

#endif // UPDATEPROFILE_H
