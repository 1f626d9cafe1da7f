#ifndef SERIALCONTROL_P_H
#define SERIALCONTROL_P_H

#include "serialport_p.h"

// The records that Windows keeps for a communications port, filled from our settings. They
// are templates over the record type so that the mapping is tested with and without the
// system's headers.

// The device control block after setSettings: the line as asked, binary transfers, and no
// output flow control by CTS, DSR or XON/XOFF, nor DSR sensitivity. Every other field keeps
// what the driver reported, so that its DTR/RTS handling, input flow control and special
// characters stay as they were.
template<typename ControlBlock>
void setLineFields(ControlBlock *block, const SerialPort::LineSettings &line)
{
    block->BaudRate = static_cast<decltype(block->BaudRate)>(line.baudRate);
    block->ByteSize = static_cast<decltype(block->ByteSize)>(line.dataBits);
    block->Parity = static_cast<decltype(block->Parity)>(line.parity);
    block->StopBits = static_cast<decltype(block->StopBits)>(line.stopBits);
    block->fBinary = 1;
    block->fOutxCtsFlow = 0;
    block->fOutxDsrFlow = 0;
    block->fDsrSensitivity = 0;
    block->fOutX = 0;
}

// One millisecond a byte on top of each total; an interval of 0 is no interval limit.
template<typename TimeoutRecord>
void setTimeoutFields(TimeoutRecord *record, const SerialPort::Timeouts &timeouts)
{
    record->ReadIntervalTimeout =
            static_cast<decltype(record->ReadIntervalTimeout)>(timeouts.readInterval);
    record->ReadTotalTimeoutMultiplier = 1;
    record->ReadTotalTimeoutConstant =
            static_cast<decltype(record->ReadTotalTimeoutConstant)>(timeouts.readTotal);
    record->WriteTotalTimeoutMultiplier = 1;
    record->WriteTotalTimeoutConstant =
            static_cast<decltype(record->WriteTotalTimeoutConstant)>(timeouts.writeTotal);
}

#endif // SERIALCONTROL_P_H
