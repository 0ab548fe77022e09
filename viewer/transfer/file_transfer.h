#pragma once
// The file-transfer engine lives in common/ (the file-transfer viewer runs it too); the viewer knows
// it by its own names.
#include "common/filetransfer/file_transfer.h"
#include "viewer/transfer/file_transfer_window.h"

namespace viewer {
using filetransfer::FileTransfer;
using filetransfer::FileTransferConfig;
}  // namespace viewer
