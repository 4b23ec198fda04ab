/*
 * Hosts a movie player made by a replaceable factory and forwards movie, play and paint calls to
 * it. The constructor raises an error when it gets no player, so the other methods use player_
 * without testing it.
 */
#include "lib/controls/ShockwaveFlash.h"

#include <QPainter>

#include "lib/common/vdOle.h"

namespace vd {

namespace {

constexpr HRESULT kClassNotRegistered = static_cast<HRESULT>(0x80040154u);

TvdFlashPlayerFactory& playerFactory() {
  // Created on first call, so a factory can be set even while other static objects are being
  // initialised.
  static TvdFlashPlayerFactory factory;
  return factory;
}

}  // namespace

TvdOleControl::TvdOleControl(QWidget* owner) : QWidget(owner) {}

TvdOleControl::~TvdOleControl() { destroying_ = true; }

QWidget* TvdOleControl::GetWindow() { return destroying_ ? nullptr : this; }

void setFlashPlayerFactory(TvdFlashPlayerFactory factory) { playerFactory() = std::move(factory); }

bool isFlashPlayerInstalled() { return static_cast<bool>(playerFactory()); }

TShockwaveFlash::TShockwaveFlash(QWidget* owner) : TvdOleControl(owner) {
  if (playerFactory()) player_ = playerFactory()();
  // A factory that answers nil counts the same as no factory.
  if (!player_) throw EOleSysError(kClassNotRegistered);
}

TShockwaveFlash::~TShockwaveFlash() {
  // Set before the player is released, so that a player asking for its window while it goes gets
  // nil.
  markDestroying();
  player_.reset();
}

void TShockwaveFlash::SetMovie(const std::u16string& movie) {
  movie_ = movie;
  player_->SetMovie(movie);
}

void TShockwaveFlash::SetPlaying(bool playing) {
  playing_ = playing;
  player_->SetPlaying(playing);
}

void TShockwaveFlash::Play() { player_->Play(); }

void TShockwaveFlash::CreateWnd() { update(); }

void TShockwaveFlash::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  player_->Paint(painter, rect());
}

}  // namespace vd
