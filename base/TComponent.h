#pragma once

#include <memory>
#include <string>
#include <vector>

// The base of everything a window owns. An owner destroys the components it owns, last
// created first, and keeps them in creation order so they can be walked by index.
class TComponent {
  public:
    explicit TComponent(TComponent* owner);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    // The exact name of the component's own class ("TButton"); derived classes name themselves.
    virtual std::string ClassName() const = 0;

    TComponent* Owner() const { return owner_; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int index) const { return components_.at(index); }

  private:
    TComponent* owner_;
    std::vector<TComponent*> components_;
};
