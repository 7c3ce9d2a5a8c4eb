// What the workbench shows of a library from its resources, read from the file without
// running any of its code: the control's picture, the toolbox bitmap, the type library as text
// and the version record.
#pragma once

#include <QImage>
#include <stdexcept>
#include <string>

namespace ostrel::workbench {

// Each throws std::runtime_error with a message naming the library and the reason.
QImage control_picture(const std::string& library);  // PICTURE 1
QImage toolbox_bitmap(const std::string& library, unsigned id);
std::string type_library_text(const std::string& library);  // as `ostrel typelib` prints it
std::string version_record_text(const std::string& library);

}  // namespace ostrel::workbench
