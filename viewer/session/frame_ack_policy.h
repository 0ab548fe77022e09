#pragma once
// When the viewer acknowledges a video frame (message 68). The host keeps only a few frames
// unacknowledged, so at good quality the first frame is acknowledged as soon as its type byte arrives
// (the host can start the next one at once); from then on, and always at low quality, a frame is
// acknowledged after its payload has been read, which paces the host to what the connection carries.
namespace viewer {

inline bool IsLowQuality(char quality) { return quality >= '0' && quality <= '2'; }

class FrameAckPolicy {
 public:
  explicit FrameAckPolicy(bool slow_ack = false) : slow_ack_(slow_ack) {}

  // At the type byte of a frame (websocket messages 63 and 64): true when the acknowledgement goes now.
  bool OnTypeByte(char quality) {
    if (IsLowQuality(quality) || slow_ack_) {
      slow_ack_ = true;
      return false;
    }
    return true;
  }
  // After the payload was read: true when the acknowledgement goes now. A frame that the peer-to-peer
  // channel also carries is acknowledged there instead.
  bool AfterPayload(char quality, bool p2p_carries_frames) {
    if (IsLowQuality(quality) || slow_ack_) return !p2p_carries_frames;
    slow_ack_ = true;
    return false;
  }
  void SetSlowAck() { slow_ack_ = true; }
  bool slow_ack() const { return slow_ack_; }

 private:
  bool slow_ack_;
};

}  // namespace viewer
