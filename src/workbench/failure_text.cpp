/*
 * Puts a failure into one line; a FACILITY_CONTROL status also gives its low 16 bits in decimal,
 * 0x46 as 70.
 */
#include "failure_text.h"

namespace ostrel::workbench {

QString describe_failure(const hostkit::Failure& failure) {
  QString text = QString::fromStdString("HRESULT " + hostkit::hresult_text(failure.hresult));
  if (HRESULT_FACILITY(failure.hresult) == FACILITY_CONTROL)
    text += QString(", code %1").arg(HRESULT_CODE(failure.hresult));
  return text + ": " + QString::fromStdU16String(failure.description);
}

}  // namespace ostrel::workbench
