#include "shell/tray_labels.h"

#include <array>
#include <utility>

namespace murmex::shell {
namespace {

struct Entry {
  std::string_view code;
  std::string_view cancel, check_updates, copy_last_transcript, model, quit, settings, unload_model;
};

// The Arabic "..." labels keep the full stops first in stored order, the
// Hebrew ones last; Japanese alone uses the one-character ellipsis.
constexpr std::array<Entry, 21> kTable = {{
    {"ar", "إلغاء", "...التحقق من وجود تحديثات", "نسخ آخر نص تم تفريغه", "النموذج", "إنهاء", "...الإعدادات",
     "تفريغ النموذج"},
    {"bg", "Отказ", "Проверка за актуализации...", "Копиране на последния транскрипт", "Модел", "Изход",
     "Настройки...", "Разтоварване на модела"},
    {"cs", "Zrušit", "Zkontrolovat aktualizace...", "Zkopírovat poslední přepis", "Model", "Ukončit", "Nastavení...",
     "Uvolnit model"},
    {"de", "Abbrechen", "Nach Updates suchen...", "Letzte Transkription kopieren", "Modell", "Beenden",
     "Einstellungen...", "Modell entladen"},
    {"en", "Cancel", "Check for Updates...", "Copy Last Transcript", "Model", "Quit", "Settings...", "Unload Model"},
    {"es", "Cancelar", "Buscar actualizaciones...", "Copiar la última transcripción", "Modelo", "Salir",
     "Configuración...", "Descargar modelo"},
    {"fr", "Annuler", "Rechercher des mises à jour...", "Copier la dernière transcription", "Modèle", "Quitter",
     "Paramètres...", "Décharger le modèle"},
    {"he", "ביטול", "בדוק עדכונים...", "העתק את התמלול האחרון", "מודל", "יציאה", "הגדרות...", "פרוק מודל"},
    {"it", "Annulla", "Verifica aggiornamenti...", "Copia l'ultima trascrizione", "Modello", "Esci", "Impostazioni...",
     "Rilascia modello"},
    {"ja", "キャンセル", "アップデートを確認…", "最新の文字起こしをコピー", "モデル", "終了", "設定…",
     "モデルをアンロード"},
    {"ko", "취소", "업데이트 확인...", "마지막 녹음 내용 복사", "모델", "종료", "설정...", "모델 언로드"},
    {"nl", "Annuleren", "Controleren op updates...", "Laatste transcriptie kopiëren", "Model", "Afsluiten",
     "Instellingen...", "Model ontladen"},
    {"pl", "Anuluj", "Sprawdź aktualizacje...", "Kopiuj ostatnią transkrypcję", "Model", "Zamknij", "Ustawienia...",
     "Zwolnij model"},
    {"pt", "Cancelar", "Verificar Atualizações...", "Copiar última transcrição", "Modelo", "Sair", "Configurações...",
     "Descarregar modelo"},
    {"ru", "Отмена", "Проверить обновления...", "Скопировать последнюю транскрипцию", "Модель", "Выход",
     "Настройки...", "Выгрузить модель"},
    {"sv", "Avbryt", "Sök efter uppdateringar...", "Kopiera senaste transkriptionen", "Modell", "Avsluta",
     "Inställningar...", "Avlasta modell"},
    {"tr", "İptal", "Güncellemeleri Kontrol Et...", "Son transkripti kopyala", "Model", "Çıkış", "Ayarlar...",
     "Modeli boşalt"},
    {"uk", "Скасувати", "Перевірити оновлення...", "Скопіювати останню транскрипцію", "Модель", "Вийти",
     "Налаштування...", "Вивантажити модель"},
    {"vi", "Hủy", "Kiểm tra cập nhật...", "Sao chép bản chép lời mới nhất", "Mô hình", "Thoát", "Cài đặt...",
     "Dỡ mô hình"},
    {"zh", "取消", "检查更新...", "复制最新转录", "模型", "退出", "设置...", "卸载模型"},
    {"zh-TW", "取消", "檢查更新...", "複製最新轉錄", "模型", "結束", "設定...", "卸載模型"},
}};

const Entry* find(std::string_view code) {
  for (const auto& entry : kTable) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

TrayLabels labels_of(const Entry& e) {
  return {std::string(e.cancel), std::string(e.check_updates), std::string(e.copy_last_transcript),
          std::string(e.model),  std::string(e.quit),          std::string(e.settings),
          std::string(e.unload_model)};
}

}  // namespace

TrayLabels lookup_tray_labels(std::string_view code) {
  if (const Entry* exact = find(code)) return labels_of(*exact);
  const auto cut = code.find_first_of("_-");
  if (const Entry* base = find(code.substr(0, cut))) return labels_of(*base);
  return labels_of(*find("en"));
}

}  // namespace murmex::shell
