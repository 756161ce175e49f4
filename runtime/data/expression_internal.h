// Helpers shared by the parser, simplification, evaluation and differentiation.
#pragma once

#include "expression.h"

// The entry of a used slot, or null for an index outside the registry or a free slot.
inline ExpressionEntry* UsedExpressionEntry(ExpressionRegistry* registry, int index) {
  if (index < 0 || index >= registry->count || !registry->entries[index].tree) return nullptr;
  return &registry->entries[index];
}
// Releases the trees and names of an entry and marks its slot free.
void FreeExpressionEntry(ExpressionEntry* entry);
// Forgets the last evaluation of an entry's tree (the tree is replaced or released).
void DropExpressionRepeat(ExpressionEntry* entry);

// New nodes whose children are adopted (parent pointers set).
ExpressionTree* NewOperatorNode(int kind, ExpressionTree* left, ExpressionTree* right);
ExpressionTree* NewFunctionNode(int function, ExpressionTree* left, ExpressionTree* right);

inline bool IsConstantNode(const ExpressionTree* node, double value) {
  return node && node->kind == kExprConstant && node->value == value;
}
