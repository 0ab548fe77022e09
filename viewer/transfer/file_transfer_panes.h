#pragma once
#include "common/filetransfer/file_transfer_panes.h"

namespace viewer {
using filetransfer::FileTransferCombo;
using filetransfer::FileTransferList;
using filetransfer::FileTransferPanes;
using filetransfer::FileTransferRow;
using enum filetransfer::FileTransferControl;
}  // namespace viewer
