#include "viewer/input/my_data_object.h"

namespace viewer::DragDropLibrary {

std::string myDataObject::FileName() const {
  static const char* const kNames[] = {
      "H2Vkvtdnd0987654321",
      "V2Hkvtdnd0987654321",
      "V2HCopyPaste0987654321",
      "H2VCopyPaste0987654321",
      "H2VDarezodoveCCkvtdnd0987654321",
      "V2HDarezodoveCCkvtdnd0987654321",
      "V2HDarezodoveCCCopyPaste0987654321",
      "H2VDarezodoveCCCopyPaste0987654321",
  };
  if (mode_ < 1 || mode_ > 8) return {};
  return kNames[mode_ - 1];
}

}  // namespace viewer::DragDropLibrary
