#pragma once
// Making the application in front follow the pen's eraser and barrel button. The pen injector calls
// it around its injections; until a switcher is plugged in, NoDrawingToolSwitch does nothing.
namespace host {

class IDrawingToolSwitch {
 public:
  virtual ~IDrawingToolSwitch() = default;
  virtual void SwitchDrawingTool(bool eraser) = 0;
  virtual void SwitchSelectionMode(bool selecting) = 0;
};

class NoDrawingToolSwitch final : public IDrawingToolSwitch {
 public:
  void SwitchDrawingTool(bool) override {}
  void SwitchSelectionMode(bool) override {}
};

}  // namespace host
