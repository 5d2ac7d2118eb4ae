/*
 * Training here means storing rows: no weights are fitted. Both train methods check the data, let
 * initModel set up the model and its normalisation, allocate the prototypes, and have
 * fillPrototype copy one row into each.
 */
#include "analysis/training/knn_trainer.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace orlix {

// The model must already hold its normalisation, so initModel has to run before the first call.
void KNNTrainer::fillPrototype(PrototypeEntry& entry, const FlexVectorTuple& row, int dimension, int flag,
                               int label, const BaseModel& model) const {
  entry.flag = flag;
  entry.label = label;
  entry.values[0] = entry.values[1] = entry.values[2] = 1.0f;
  // A row shorter than the table's dimension counts as padded with zeros.
  Vector v(dimension);
  v.id = row.id;
  std::fill(v.values, v.values + dimension, 0.0f);
  // A longer row is cut to the dimension, and a row without values becomes a zero vector, which is
  // still normalised in mode 2.
  if (row.values) std::memcpy(v.values, row.values, sizeof(float) * static_cast<size_t>(std::min(row.count, dimension)));
  if (mode_ == 2) model.normalization().applyToValues(dimension, v.values);
  entry.vector = std::move(v);
}

int KNNTrainer::train(const TrainingData& data, const char* featureFile) {
  if (!hasTwoClasses(data)) {
    std::cerr << "Error: Problems with training data in " << name() << "! \n";
    return 0;
  }
  // The cast holds because initModel returns the very object passed to it, now owned by the
  // trainer.
  auto* model = static_cast<KNNModel*>(initModel(std::make_unique<KNNModel>(), data, featureFile));
  if (!model) {
    std::cerr << "Error: Unable to create models! \n";
    return 0;
  }
  const int p = data.positives.length(), n = data.negatives.length();
  // Positives take slots 0 to p - 1 and negatives follow from p: with 3 and 2 rows, slots 0-2 and
  // 3-4.
  model->allocatePrototypes(p + n);
  for (int i = 0; i < p; ++i) {
    fillPrototype(model->prototypes[static_cast<size_t>(i)], *data.positives.tupleAt(i), data.positives.dimension(), 1,
                  0, *model);
  }
  for (int i = 0; i < n; ++i) {
    fillPrototype(model->prototypes[static_cast<size_t>(p + i)], *data.negatives.tupleAt(i),
                  data.negatives.dimension(), 0, 1, *model);
  }
  return 1;
}

// Negatives may be absent here. If present they get no prototypes, but in mode 2 they still take
// part in learning the normalisation.
int RecognitionTrainer::train(const TrainingData& data, const char* featureFile) {
  if (!hasRows(data.positives)) {
    std::cerr << "Error: Problems with training data in " << name() << "!\n";
    return 0;
  }
  auto* model = static_cast<RecognitionModel*>(initModel(std::make_unique<RecognitionModel>(), data, featureFile));
  if (!model) {
    std::cerr << "Error: Unable to create recognition models! \n";
    return 0;
  }
  const int p = data.positives.length();
  model->allocatePrototypes(p);
  for (int i = 0; i < p; ++i) {
    fillPrototype(model->prototypes[static_cast<size_t>(i)], *data.positives.tupleAt(i), data.positives.dimension(), 1,
                  0, *model);
  }
  return 1;
}

}  // namespace orlix
