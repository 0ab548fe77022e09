#pragma once
#include "common/filetransfer/file_transfer_window.h"
#include "viewer/transfer/file_transfer_panes.h"

namespace viewer {
using filetransfer::FileTransferLink;
using filetransfer::FileTransferWindow;
}  // namespace viewer
