// A pane of the results page that a show/hide option folds away (the callers panel, the
// source view): folded it keeps the height to give back when shown again.
#pragma once

class TCollapsiblePane {
 public:
  TCollapsiblePane(int foldedHeight, int height, int keptHeight)
      : folded_(foldedHeight), height_(height), kept_(keptHeight) {}
  // The callers panel starts folded to 1 pixel and opens 90 high; the source view starts
  // 100 high, folds to 0 and comes back 150 high until a height was kept.
  static TCollapsiblePane CallersPanel() { return {1, 1, 90}; }
  static TCollapsiblePane SourceView() { return {0, 100, 150}; }

  int Height() const { return height_; }
  // A splitter moved.
  void SetHeight(int height) { height_ = height; }
  bool Folded() const { return height_ <= folded_; }
  // Keeps the height when the pane is open, then folds it.
  void Fold() {
    if (Folded()) return;
    kept_ = height_;
    height_ = folded_;
  }
  // Gives a folded pane its kept height back; true when it did, so that the callers panel
  // is filled first.
  bool Unfold() {
    if (!Folded()) return false;
    height_ = kept_;
    return true;
  }

 private:
  int folded_;
  int height_;
  int kept_;
};
