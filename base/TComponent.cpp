/*
 * Keeps ownership linked both ways: construction joins the owner's list, destruction leaves it.
 */
#include "TComponent.h"

#include <algorithm>

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
    // Tests the list afresh each pass, since every delete shrinks it.
    while (!components_.empty()) {
        delete components_.back();  // its destructor removes it from components_
    }
    if (owner_) {
        auto& siblings = owner_->components_;
        siblings.erase(std::find(siblings.begin(), siblings.end(), this));
    }
}
