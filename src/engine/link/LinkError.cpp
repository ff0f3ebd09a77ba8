#include "engine/link/LinkError.h"

namespace ravset {

LinkErrorKind SocketErrorKind(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return LinkErrorKind::Refused;
    case QAbstractSocket::RemoteHostClosedError: return LinkErrorKind::Lost;
    case QAbstractSocket::HostNotFoundError: return LinkErrorKind::NotFound;
    case QAbstractSocket::SocketAccessError:
    case QAbstractSocket::AddressInUseError: return LinkErrorKind::Denied;
    case QAbstractSocket::SocketTimeoutError: return LinkErrorKind::TimedOut;
    case QAbstractSocket::SocketAddressNotAvailableError: return LinkErrorKind::Settings;
    default: return LinkErrorKind::Other;
    }
}

LinkErrorKind SerialErrorKind(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::NoError: return LinkErrorKind::None;
    case QSerialPort::DeviceNotFoundError: return LinkErrorKind::NotFound;
    case QSerialPort::PermissionError:
    case QSerialPort::OpenError: return LinkErrorKind::Denied;
    case QSerialPort::WriteError: return LinkErrorKind::WriteFailed;
    case QSerialPort::ReadError: return LinkErrorKind::ReadFailed;
    case QSerialPort::ResourceError: return LinkErrorKind::Lost;
    case QSerialPort::TimeoutError: return LinkErrorKind::TimedOut;
    default: return LinkErrorKind::Other;
    }
}

} // namespace ravset
