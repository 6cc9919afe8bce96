#pragma once

#include "core/latency_under_load.h"

#include <QColor>
#include <QWidget>

#include <optional>

namespace tarvik {

// A bufferbloat grade at a glance: the letter in a 46 × 46 rounded square whose outline says
// how good it is, cyan for A and B, violet for C to F, grey with "—" when there is no grade.
class GradeBadge : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 46;

    explicit GradeBadge(std::optional<BufferbloatGrade> grade, QWidget* parent = nullptr);

    QString letter() const;
    static QColor outlineColor(std::optional<BufferbloatGrade> grade);
    QColor outlineColor() const { return outlineColor(_grade); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<BufferbloatGrade> _grade;
};

}  // namespace tarvik
