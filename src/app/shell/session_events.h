#pragma once
// The signed-in session as the screens see it: the user, the selected business and the book on
// disk. Whatever changes one of them (a sign-in, a restore, a business set-up, a schema update
// that brought a new file, a sign-out) announces it here, so that the state loaded for the old
// session (master data, settings, dashboard figures) is thrown away and loaded again.
#include <cstdint>

#include <QObject>

namespace kv::app {

class SessionEvents : public QObject {
  Q_OBJECT
 public:
  static SessionEvents& instance();

  // Counts the changes; work started under one generation and finished under another belongs
  // to a session that is gone.
  std::uint64_t generation() const { return generation_; }

  // Announces a change (user-interface thread).
  void changed();

 signals:
  void sessionChanged();

 private:
  std::uint64_t generation_ = 0;
};

inline std::uint64_t sessionGeneration() { return SessionEvents::instance().generation(); }
inline void announceSessionChange() { SessionEvents::instance().changed(); }

}  // namespace kv::app
